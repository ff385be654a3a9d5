/*
 * Compares sha256Hex with known digests of 0, 3 and 56 bytes; at 56 bytes the padding byte and
 * 8-byte length no longer fit the first 64-byte block, so a second block is hashed too.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/sha256.h"

using copperstar::testing::sha256Hex;

TEST(Sha256, KnownDigests) {
    const std::string empty;
    const std::string abc = "abc";
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha256Hex(empty.data(), 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex(abc.data(), abc.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(twoBlocks.data(), twoBlocks.size()),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

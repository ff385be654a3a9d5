// Placeholder until the SDL host machine lands.
int main() { return 0; }

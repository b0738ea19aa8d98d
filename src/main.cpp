// Process entry. Start-up fills this in step by step; for now it only proves
// the build links.
int main() { return 0; }

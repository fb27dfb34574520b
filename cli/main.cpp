// The tavrolin command: a host of the conversion library for the shell.
int main() { return 0; }

// Links one layer's objects with only the layers it may use: an undefined reference here
// is a call into a layer the build does not let it use.
int main() { return 0; }

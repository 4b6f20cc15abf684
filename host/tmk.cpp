// placeholder: replaced by the real file
int main() { return 0; }

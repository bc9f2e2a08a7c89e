// The main of the link check's programs (cmake/songquiz.cmake): they are linked, never run.
int main() { return 0; }

/* More static data than the data segment holds beside the library's. */
static char buffer[50000];
int main(void) { return buffer[0]; }

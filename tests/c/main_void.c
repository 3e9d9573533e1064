/* Returns 7 and prints nothing, so the exit status alone shows that main ran. */
int main(void) { return 7; }

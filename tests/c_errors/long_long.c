/* Fails translation at the long long variable, a type this target does not have. */
int main(void)
{
    long long wide = 1;
    return (int)wide;
}

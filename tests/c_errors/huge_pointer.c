/* Fails translation at the declaration of a huge pointer, which is not supported. */
int main(void)
{
    char huge *p = 0;
    return p == 0;
}

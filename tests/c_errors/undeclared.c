/* Fails translation because the return expression uses a name that nothing declares. */
int main(void)
{
    int x = 1;
    return x + undeclared_name;
}

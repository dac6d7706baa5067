// Holder of the shared precompiled headers of the test programs.
int main()
{
    return 0;
}

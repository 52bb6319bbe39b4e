// The program that holds the tests' precompiled header (testpch.h); it is
// never run.
int main()
{
    return 0;
}

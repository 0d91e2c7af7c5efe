// The program's entry: parses the start mode and runs it.
int main()
{
    return 0;
}

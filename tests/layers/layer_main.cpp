// The program a layer is linked whole into: it runs nothing, since linking
// is the check.
int main() {
    return 0;
}

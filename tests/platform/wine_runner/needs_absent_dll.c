/* Needs absent.c's DLL, which is not where Windows looks: the loader must refuse to start it, and
 * the Wine runner must name the missing DLL rather than fail without a word. */
#include <stdio.h>

__declspec(dllimport) int zpk_absent_value(void);

int main(void) {
    printf("ran despite the missing DLL (%d)\n", zpk_absent_value());
    return 0;
}

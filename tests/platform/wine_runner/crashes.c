/* A program that ends with an access violation nothing handles, after its output. */
#include <stdio.h>

int main(void) {
    volatile int *nowhere = 0;
    puts("writing through a null pointer");
    fflush(stdout);
    *nowhere = 1;
    puts("ran despite the fault");
    return 0;
}

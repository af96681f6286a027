/* Test body of the pure CPU program, shared by the console and qemu builds. */
void test_ops(void);
void test_mem(void);
void test_flow(void);
void test_alu(void);

#include "tests/results.h"

void test_main(void) {
    for (unsigned int i = 0; i < RESULT_WORDS; i++) results[i] = 0;
    test_ops();
    test_mem();
    test_flow();
    test_alu();
}

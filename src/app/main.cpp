/*
 * Entry point: all start-up happens inside app_main, which never returns.
 */
#include "app/run.hpp"

int main() { quorvane::app_main(); }

#include "shell/run.h"

int main() { tarvo::shell::run(); }

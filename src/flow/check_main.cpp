// dubrec-check: the tape check for TAP files.
#include "flow/check_run.h"

int main(int argc, char** argv) {
  return dubrec::dubrec_check_main(argc, argv);
}

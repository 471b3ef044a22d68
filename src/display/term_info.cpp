#include "display/term_info.h"

#include "display/display.h"

namespace platform {

ChafaTermInfo* ProcessTermInfo() {
  static const TermInfoPtr info = DetectTermInfo(ProcessEnvironment());
  return info.get();
}

void SetUpChafa() {
  // Worker threads gain nothing on a canvas this small; the program stays one thread.
  [[maybe_unused]] static const bool done = [] {
    chafa_set_n_threads(1);
    return true;
  }();
}

}  // namespace platform

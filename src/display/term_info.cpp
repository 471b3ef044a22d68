/*
 * The function-local static owns the description; callers borrow the pointer and must not unref
 * it.
 */
#include "display/term_info.h"

#include "term/environment.h"

namespace display {

ChafaTermInfo* ProcessTermInfo() {
  static const TermInfoPtr info = DetectTermInfo(term::ProcessEnvironment());
  return info.get();
}

}  // namespace display

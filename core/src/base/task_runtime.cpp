#include "base/task_runtime.h"

namespace korvo {

TaskRuntime& TaskRuntime::shared() {
  // Deliberately leaked: detached tasks may still run while the process exits.
  static TaskRuntime* const runtime = new TaskRuntime();
  return *runtime;
}

}  // namespace korvo

/*
 * Builds the Io error that ends an upload whose file changed during it.
 */
#include "net/upload_frame.h"

namespace korvo::net {

ContainerError file_changed_error() {
  return ContainerError::io_error(custom_os_error("file changed while it was being uploaded"));
}

}  // namespace korvo::net

#include "shell/facilities.h"

namespace korvo::shell {

Result<void, std::string> init_facilities(Facilities& facilities,
                                          const config::AppContext& context) {
  KORVO_RETURN_IF_ERROR(facilities.notifications.init(std::string(context.identity.product_name)));
  return {};
}

}  // namespace korvo::shell

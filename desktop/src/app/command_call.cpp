/*
 * Hands a command body the services held in the shared CommandContext. Each optional service is
 * checked before it is handed out: a null pointer becomes an error Result carrying
 * state_unavailable_text, and a body that unwraps it with KORVO_ASSIGN_OR_RETURN stops there. That
 * text then answers its call as the failure.
 */
#include "app/command_call.h"

#include <fmt/format.h>

namespace korvo::app {

// Names the calling command, e.g. "state not available for command korvo_fetch_bootstrap", which
// the dispatcher answers as a JSON string.
std::string state_unavailable_text(std::string_view command) {
  return fmt::format("state not available for command {}", command);
}

// The accessors below all have this shape: null gives the error text for this command, otherwise
// the stored pointer itself.
Result<VerifiedBootstrapState*, std::string> CommandCall::bootstrap_state() const {
  if (context_.bootstrap_state == nullptr) {
    return make_unexpected(state_unavailable_text(command()));
  }
  return context_.bootstrap_state;
}

Result<platform::CredentialBackend*, std::string> CommandCall::credentials() const {
  if (context_.credentials == nullptr) return make_unexpected(state_unavailable_text(command()));
  return context_.credentials;
}

Result<platform::DrivePlatform*, std::string> CommandCall::drive() const {
  if (context_.drive == nullptr) return make_unexpected(state_unavailable_text(command()));
  return context_.drive;
}

Result<const config::UpdaterConfig*, std::string> CommandCall::updater() const {
  if (context_.updater == nullptr) return make_unexpected(state_unavailable_text(command()));
  return context_.updater;
}

Result<platform::InstallerLauncher*, std::string> CommandCall::installer() const {
  if (context_.installer == nullptr) return make_unexpected(state_unavailable_text(command()));
  return context_.installer;
}

Result<platform::Notifier*, std::string> CommandCall::notifier() const {
  if (context_.notifier == nullptr) return make_unexpected(state_unavailable_text(command()));
  return context_.notifier;
}

Result<platform::Dialogs*, std::string> CommandCall::dialogs() const {
  if (context_.dialogs == nullptr) return make_unexpected(state_unavailable_text(command()));
  return context_.dialogs;
}

}  // namespace korvo::app

/*
 * Command bodies that read, store and clear the account token in the application's credential
 * store. Each reaches the store through store_of and passes its error text on as the command's
 * error; reading a store that holds no token replies null, through the optional-string to_reply.
 */
#include "credstore/credential_store.h"
#include "lib/command_body.h"
#include "lib/commands.h"

namespace pel::lib {
namespace {

Result<credstore::CredentialStore*> store_of(AppContext& app) {
  // The state may hold no store, so every command checks here instead of dereferencing an empty
  // pointer.
  if (!app.state.credentials) return err("the credential store is not available");
  return app.state.credentials.get();
}

}  // namespace

Result<ordered_json> account_token_get_task(AppContext& app, ArgDecoder& args) {
  return decode_and_run(args, no_args, [&app](Unit) -> Result<std::optional<std::string>> {
    auto store = store_of(app);
    if (!store) return Error{store.error()};
    return store.value()->read();
  });
}

Result<ordered_json> account_token_set_task(AppContext& app, ArgDecoder& args) {
  return decode_and_run(
      args, [](ArgDecoder& d) { return d.finish(d.string("token")); },
      [&app](const std::string& token) -> Result<Unit> {
        auto store = store_of(app);
        if (!store) return Error{store.error()};
        Status written = store.value()->write(token);
        if (!written) return Error{written.error()};
        return Unit{};
      });
}

Result<ordered_json> account_token_clear_task(AppContext& app, ArgDecoder& args) {
  return decode_and_run(args, no_args, [&app](Unit) -> Result<Unit> {
    auto store = store_of(app);
    if (!store) return Error{store.error()};
    Status cleared = store.value()->clear();
    if (!cleared) return Error{cleared.error()};
    return Unit{};
  });
}

}  // namespace pel::lib

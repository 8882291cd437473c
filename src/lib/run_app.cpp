#include <curl/curl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "config/app_config.h"
#include "desktop/gtk/gtk_app.h"
#include "desktop/policy.h"
#include "lib/app.h"
#include "lib/blocking.h"
#include "lib/leftovers.h"
#include "lib/router.h"
#include "os/user_dirs.h"

namespace pel::lib {
namespace {

// Lives for the whole process; never destroyed, so detached threads never see it torn down.
struct Application {
  ManagedState state;
  std::optional<AppContext> context;
  desktop::AppConfig config;

  AppContext& ctx(desktop::Desktop& d) {
    if (!context) context.emplace(AppContext{d, state});
    return *context;
  }
};

// Builds the configuration on a thread with an 8 MiB stack and waits for it.
desktop::AppConfig build_context_on_big_stack() {
  struct Job {
    desktop::AppConfig config;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->config = config::generate_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  pthread_join(thread, nullptr);
  return job.config;
}

}  // namespace

void run_app(int argc, char** argv) {
  desktop::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  // Tests choose where page downloads land; read in automation runs only.
  if (const char* folder = std::getenv("PELUNDRA_DOWNLOAD_DIR"); options.automation && folder) {
    options.download_folder = folder;
  }
  // Tests' stand-in servers listen on free ports and name them here; read in automation runs
  // only, and only loopback origins are taken.
  if (const char* origins = std::getenv("PELUNDRA_LOOPBACK_ORIGINS");
      options.automation && origins) {
    options.loopback_origins = desktop::loopback_origins(origins);
  }
  // libcurl's global set-up is not thread-safe: it runs before any other thread exists.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto* app = new Application();
  engine::EngineConfig engine_config = engine::EngineConfig::process();
  // Events may be sent from any thread; the context exists before any command runs.
  engine_config.emit = [app](std::string_view event, const nlohmann::ordered_json& payload) {
    if (app->context) app->context->desktop.emit(event, payload);
  };
  app->state.engine = std::make_shared<engine::EngineCore>(std::move(engine_config));
  app->state.ocr = std::make_shared<ocr::OcrState>(ocr::CaptureConfig::process());
  app->state.credentials = credstore::CredentialStore::for_user();
  app->config = build_context_on_big_stack();

  desktop::Handlers handlers;
  handlers.setup = [app](desktop::Desktop& d) {
    // This is the one running copy now, so no temporary file of an earlier run is still being
    // written. Off the main thread: the batch root may hold many run folders.
    (void)BlockingPool::shared().spawn(
        [] { remove_write_leftovers(os::home_folder(), std::chrono::system_clock::now()); });
    return setup_app(app->ctx(d), app->config.window_icon);
  };
  handlers.window_event = [app](desktop::Desktop& d, std::string_view label,
                                desktop::WindowEvent& e) {
    handle_window_event(app->ctx(d), label, e);
  };
  handlers.router = [app](desktop::Desktop& d, desktop::Invocation& inv) {
    return handle_invoke(app->ctx(d), command_table(), inv, BlockingPool::shared());
  };
  handlers.shortcut = [app](desktop::Desktop& d, std::string_view accelerator) {
    handle_global_shortcut(app->ctx(d), accelerator);
  };
  handlers.terminate = [app](desktop::Desktop& d) { quit_app(app->ctx(d)); };
  handlers.reopen = [](desktop::Desktop& d) { show_main_window(d); };
  const int code = desktop::gtk::run(app->config, std::move(handlers), options);
  // Pool threads may still be working; exit() would run static destructors under them.
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace pel::lib

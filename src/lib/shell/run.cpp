#include "lib/shell/run.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "commands/invocation.hpp"
#include "import_engine/run.hpp"
#include "lib/shell/app_config.hpp"
#include "lib/shell/config.hpp"
#include "lib/shell/embedded_assets.hpp"
#include "lib/shell/host.hpp"
#include "lib/shell/icon_assets.hpp"
#include "lib/shell/placement.hpp"
#include "path_rules/storage.hpp"
#include "support/jobs/jobs.hpp"
#include "support/log/log.hpp"
#include "support/settings/settings.hpp"

namespace ondri::lib::shell {
namespace {

constexpr std::size_t kContextStack = 8u << 20;
constexpr std::chrono::seconds kJobStopTimeout{30};

struct Context {
  std::shared_ptr<const settings::Settings> settings;
  framework::AppConfig config;
  std::shared_ptr<const framework::AssetSource> assets;
};

struct ContextJob {
  std::optional<Context> result;
  bool failed = false;
};

void* build_context(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  try {
    Context c;
    c.settings = settings::current();
    c.config = program_app_config(*c.settings);
    c.assets = std::make_shared<framework::EmbeddedAssets>(embedded_web_assets());
    job->result = std::move(c);
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

// The context is built on a thread of its own with a large stack.
Context make_context() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  ContextJob job;
  pthread_t thread;
  if (pthread_create(&thread, &attr, build_context, &job) != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_setname_np(thread, "app-context");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (job.failed) {
    std::fprintf(stderr, "the generated application context failed during its creation\n");
    std::exit(101);
  }
  if (!job.result) {
    std::fprintf(stderr, "the application context thread ended without a context\n");
    std::abort();
  }
  return std::move(*job.result);
}

// However the program ends (its window, the window manager, a signal at
// logout), a job still running is stopped as its Stop button would stop it
// and given the time to remove what it had begun to write, instead of being
// cut off with the process halfway through a file.
void stop_running_jobs() {
  if (!jobs::any_job_running()) return;
  log::get("ondri_lib")->info("stopping the running jobs before the program ends");
  jobs::cancel_all_running_jobs();
}

// The end of every run, also one that starts the program again for an
// installed update: a job still running is stopped and its worker given the
// time to end, so the process never ends, or replaces itself, halfway
// through a write into the game folder.
void finish_running_work() {
  const bool running = jobs::any_job_running();
  stop_running_jobs();
  if (!jobs::wait_for_workers(kJobStopTimeout))
    log::get("ondri_lib")->warn("a job was still ending when the program ended");
  else if (running)
    log::get("ondri_lib")->info("the running jobs have ended");
}

// The page's "app.curseforge_api_key": the key, or null without one.
commands::Answer curseforge_api_key_answer(const std::string& key) {
  return {true, key.empty() ? "null" : nlohmann::json(key).dump()};
}

// The window manager's close asks first while jobs run, as the title bar's
// Close button does.
std::optional<framework::CloseQuestion> close_question() {
  const std::size_t running = jobs::running_job_count();
  if (running == 0) return std::nullopt;
  return framework::CloseQuestion{
      running == 1 ? std::string("A job is still running. Stop it and close?")
                   : fmt::format("{} jobs are still running. Stop them and close?", running),
      "Stop and close"};
}

}  // namespace

void setup_app(framework::App& app) {
  // Only the first instance gets here, before the page can ask for
  // anything: restore points an earlier build kept beside itself come into
  // the data folder, and what killed moves, backups, imports and clones
  // left goes.
  path_rules::remove_program_data_leftovers();
  path_rules::move_earlier_program_data();
  import_engine::remove_import_leftovers_at_start();
  if (auto ok = app.register_url_schemes(); !ok)
    log::get("ondri_lib")->warn("could not register the ondri:// scheme: {}", ok.error());
  if (auto* main = app.window("main")) {
    // Where the player left it, within today's screens; else where it opens
    // by default, kept on the screen.
    auto* store = app.store();
    if (!store || !restore_window_place(*main, *store)) place_on_work_area(*main);
  }
}

void on_second_instance(framework::App& app, const framework::Handover& handover) {
  app.handle_deep_link_args(handover.args);
  if (auto* main = app.window("main")) {
    (void)main->unminimize();
    (void)main->show();
    (void)main->focus();
  }
}

int run(int argc, char** argv) { return run(std::vector<std::string>(argv, argv + argc), {}); }

int run(std::vector<std::string> args, RunOptions options) {
  // The end-to-end tests start the program through WebKit's WebDriver, which
  // adds this flag; it is no part of the command line the program reads.
  const auto automation =
      std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), std::string("--automation"));
  const bool with_automation = automation != args.end();
  if (with_automation) args.erase(automation);
  Context context = make_context();
  if (options.assets) context.assets = std::move(options.assets);
  context.assets = with_icon_cache(std::move(context.assets));
  const bool with_updater = updater_configured(embedded_app_config);

  framework::App app(context.config, context.assets);
  app.use_single_instance(
      [](framework::App& a, framework::Handover h) { on_second_instance(a, h); });
  app.use_deep_link();
  log::init();
  app.use_store();
  app.use_opener();
  if (with_updater) app.use_updater();
  app.use_process();
  // Under automation only: the end-to-end tests' script for the page, run
  // before its own (an in-memory backend in place of the hosted one).
  if (with_automation) app.allow_automation(context.settings->automation_script);
  app.on_setup(setup_app);
  app.on_exit_started(stop_running_jobs);
  app.on_main_window_leaving([&app](framework::Window& main) {
    if (auto* store = app.store()) remember_window_place(main, *store);
  });
  app.set_close_guard(close_question);
  app.on_before_restart(finish_running_work);

  ShellHost host(app);
  commands::RuntimeOptions runtime;
  runtime.settings.battlenet_oauth_host = battlenet_oauth_host(*context.settings);
  commands::start_command_runtime(host, runtime);
  app.on_command([&app, extra = std::move(options.extra_commands),
                  key = context.settings->curseforge_api_key](commands::Invocation& call) {
    if (extra && extra(app, call)) return true;
    if (call.name == "app.curseforge_api_key") {
      call.respond(curseforge_api_key_answer(key));
      return true;
    }
    return commands::invoke_handler(std::move(call));
  });

  auto result = app.run(std::move(args));
  finish_running_work();
  commands::stop_command_runtime();
  if (!result) {
    std::fprintf(stderr, "running the application failed: %s\n", result.error().c_str());
    std::abort();
  }
  return *result;
}

}  // namespace ondri::lib::shell

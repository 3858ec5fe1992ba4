#include "routines/commands.hpp"

#include "capabilities/store/snapshot_answer.hpp"
#include "ipc/command_binder.hpp"
#include "routines/request_records.hpp"
#include "routines/routine_launch.hpp"
#include "routines/routine_save.hpp"

namespace brindlemoor::routines {

void register_routine_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, ipc::PlainFailure{"Capabilities could not be loaded."});
  bind("phase_twelve_save_routine", [](core::ApplicationState& state, const SaveRoutineRequest& request) {
    return capabilities::answer_after(state, save_routine(state, request));
  });
  bind("phase_twelve_remove_routine", [](core::ApplicationState& state, const ipc::IdRequest& request) {
    return capabilities::answer_after(state, remove_routine(state, request));
  });
  // Answers only once the routine's task or thread has been started.
  bind("phase_twelve_run_routine",
       [](core::ApplicationState& state, thread_runtime::ThreadServices& services, const ipc::IdRequest& request) {
         return capabilities::answer_after(state, run_routine_now(state, services, request));
       });
}

}  // namespace brindlemoor::routines

#pragma once
// What a phone is shown: the snapshot, task activity and detail, team-run view,
// projections, the JSON that leaves for a phone, hashed identifiers, bodies and
// texts of its routes.

#include "companion/views/companion_bodies.hpp"
#include "companion/views/companion_hashed_id.hpp"
#include "companion/views/companion_json.hpp"
#include "companion/views/companion_snapshot.hpp"
#include "companion/views/companion_task_detail.hpp"
#include "companion/views/companion_team_run_view.hpp"

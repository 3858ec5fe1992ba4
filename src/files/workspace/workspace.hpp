#pragma once
// A workspace's files: the confined paths, reading, inspecting, listing and
// saving, revisions, times, natural order, editor drafts and their failures and
// JSON forms.

#include "files/workspace/descriptor_reading.hpp"
#include "files/workspace/editor_drafts.hpp"
#include "files/workspace/file_time.hpp"
#include "files/workspace/request_workspace_root.hpp"
#include "files/workspace/workspace_file_json.hpp"
#include "files/workspace/workspace_paths.hpp"
#include "files/workspace/workspace_reading.hpp"
#include "files/workspace/workspace_writing.hpp"

#pragma once
// The small pieces that several parts of the browser share and that the runs
// use too: JPEG data URLs and paths held inside a root folder.

#include "browser/common/jpeg_data_url.hpp"
#include "browser/common/path_containment.hpp"

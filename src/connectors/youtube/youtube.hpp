#pragma once
// The YouTube connector: its sign-in and token, channels, the tool server with
// its tools, schemas and arguments, uploads and video updates.

#include "connectors/youtube/youtube_channels.hpp"
#include "connectors/youtube/youtube_sign_in.hpp"
#include "connectors/youtube/youtube_tool_arguments.hpp"
#include "connectors/youtube/youtube_tool_server.hpp"

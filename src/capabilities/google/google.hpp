#pragma once
// The built-in Google connectors: the shared sign-in, Gmail, YouTube and the
// choice of a YouTube channel.

#include "capabilities/google/gmail_connection.hpp"
#include "capabilities/google/youtube_channel_choice.hpp"
#include "capabilities/google/youtube_connection.hpp"

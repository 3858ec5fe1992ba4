#pragma once
// One turn of an agent or a group: its start and prompt, the conversation rows
// and transcript, tool activity, and the live picture of the browser it drives.

#include "personal_agents/turns/chat_rows.hpp"

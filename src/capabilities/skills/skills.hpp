#pragma once
// Skills and bindings: the skill commands, the block that hands a skill to an
// agent, and the checks of a saved choice.

#include "capabilities/skills/binding_checks.hpp"
#include "capabilities/skills/skill_block.hpp"

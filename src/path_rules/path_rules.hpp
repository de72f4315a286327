// The name and path rules every engine shares.
#pragma once

#include "path_rules/components.hpp"
#include "path_rules/entry_paths.hpp"
#include "path_rules/entry_rules.hpp"
#include "path_rules/installation.hpp"
#include "path_rules/listings.hpp"
#include "path_rules/storage.hpp"

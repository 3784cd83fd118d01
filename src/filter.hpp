#pragma once

#include <string>
#include <vector>

#include "ip_address.hpp"
#include "records.hpp"

// Policy constants; the relay's behaviour consults none of them.
inline constexpr bool STRICT_MATCHING = false;
inline constexpr bool STRICT_FILTERING = true;
inline constexpr bool NON_STRICT_REPLACE_ALL = true;
inline const std::vector<std::string> BLOCK_LISTS{};
inline constexpr bool BLOCK_ADS = false;
inline constexpr bool REDIRECT_ADS = true;

// Rewrites every A answer with REPLACEMENT_IP().
void process_answers(std::vector<answer>& answers);

// The filter stage: one process_answers pass per disallowed entry that
// `domain` contains, letter case ignored. Returns false, changing nothing,
// when a matching response holds an A answer whose RDLENGTH is not 4.
bool filter_answers(const std::string& domain, std::vector<answer>& answers);

#pragma once

#include <vector>

// How a user's agents text reads: "*" for all the company's agents, "in:" and a list of ids, anything
// else for none. The client reads it to show and edit it, the server to decide which agents a user
// may start. One row a case: the text, all, the ids read.
struct TAgentsTextCase
{
    const char *Text;
    bool All;
    std::vector<int> Ids;
};

inline const TAgentsTextCase AgentsTextCases[] = {
    {"*", true, {}},
    {"  *\t", true, {}},
    {" * ", true, {}},
    {"IN: 3, x ,5", false, {3, 5}},
    {"in:3,5,9", false, {3, 5, 9}},
    {" In:7,,  8 ", false, {7, 8}},
    {"in:", false, {}},
    {"3,5", false, {}}, // no prefix: none
    {"**", false, {}},
    {"", false, {}},
    {"in:2.5,1e3,4", false, {4}},
};

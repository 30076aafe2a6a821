#include <libpq-fe.h>

#include <memory>

#include "board/store.h"

namespace board {

std::string DescribeStore(const std::string& url) {
    if (!url.starts_with("postgresql://") && !url.starts_with("postgres://")) return "sqlite " + url;
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfoParse(url.c_str(), &error),
                                                                         &PQconninfoFree);
    if (error) PQfreemem(error);
    std::string database, host;
    for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o) {
        if (!o->val) continue;
        if (std::string(o->keyword) == "dbname") database = o->val;
        if (std::string(o->keyword) == "host") host = o->val;
    }
    return "postgresql " + (database.empty() ? std::string("(default database)") : database) +
           (host.empty() ? std::string() : " on " + host);
}

}  // namespace board

// mysql/client_plugin.h includes this header, which Debian's libmariadb-dev
// does not ship; of it the connection handler's declarations need nothing,
// the compression plugin's only the name of its context.
#pragma once
typedef struct st_ma_compress_ctx ma_compress_ctx;

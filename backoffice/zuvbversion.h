#pragma once
// The back office's version text as the programs show and store it.
#define ZUVB_VERSION "3. 0. 0. 17"

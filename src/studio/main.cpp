/*
 * Starts the program with its built-in assets and command table.
 */
#include "app/assets.h"
#include "app/command_table.h"
#include "studio/run.h"

int main(int argc, char** argv) { return studio::run(app::embedded_assets(), app::command_table(), argc, argv); }

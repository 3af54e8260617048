/*
 * Hands the embedded assets and command line to `studio::run`, returning its status.
 */
#include "app/assets.h"
#include "main/run.h"

int main(int argc, char** argv) { return studio::run(app::embedded_assets(), argc, argv); }

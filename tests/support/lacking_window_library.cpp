// SDL's start, which fails, and nothing else of SDL.
extern "C" int SDL_Init(unsigned int) { return -1; }

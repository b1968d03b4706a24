// Writer of the game data file (chunks are added by their writers).

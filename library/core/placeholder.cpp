// Core of every module: filled in by the pool, log and helper sources.

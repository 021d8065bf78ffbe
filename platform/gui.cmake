# window platform modules

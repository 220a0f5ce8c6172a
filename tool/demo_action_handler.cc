// placeholder until the tool is written

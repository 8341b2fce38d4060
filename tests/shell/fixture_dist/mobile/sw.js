self.x=1;

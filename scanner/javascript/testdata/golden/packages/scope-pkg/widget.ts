import { Button } from 'ui';

export default Button;
